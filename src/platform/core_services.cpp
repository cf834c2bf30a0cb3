/*
 * Gives the process its single service table, created on first use, and lets windows be adjusted
 * through it only when the core has filled that member.
 */
#include "platform/core_services.h"

TCoreServices& CoreServices() {
  static TCoreServices services;
  return services;
}

void AdjustFormThroughCoreServices(QWidget* form, int designWidth, int designHeight) {
  if (const auto& adjust = CoreServices().AdjustFormToScreen) adjust(form, designWidth, designHeight);
}
