#include "platform/core_services.h"

TCoreServices& CoreServices() {
  static TCoreServices services;
  return services;
}
