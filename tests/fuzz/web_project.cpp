// The web album project reader (".wpf") on arbitrary text: it must read a
// project, leave the project untouched when the file is no project, or stop
// with a reason. A project it reads must be saved and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/string_list.h"
#include "webalbum/web_project.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TStringList lines;
  lines.SetText(std::string_view(reinterpret_cast<const char*>(data), size));
  TWebProject project;
  SetDefaults(project);
  const TWebProject before = project;
  const TWebProjectRead r = ReadProjectLines(lines.Items(), project);
  if (r.NotProject) {
    if (!(project.PicList == before.PicList) || !(project.Settings == before.Settings)) std::abort();
    return 0;
  }
  if (!r.Ok) {
    if (r.Error.empty()) std::abort();
    return 0;
  }
  TWebProject again;
  SetDefaults(again);
  const TWebProjectRead second = ReadProjectLines(ProjectFileLines(project), again);
  if (!second.Ok || !(again.PicList == project.PicList) || !(again.Settings == project.Settings)) std::abort();
  return 0;
}
