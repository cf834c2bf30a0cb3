// The project reader on arbitrary input: the first two bytes give the length
// of the descriptor (".dat"), the rest after it is the picture file (".vds").
// It must read a project or refuse it with a reason; a project it reads
// holds only checked values and pictures of the sizes it says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/project_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t datSize = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
  const std::string dat(reinterpret_cast<const char*>(data + 2), datSize);
  TMemoryStream vds;
  vds.WriteBuffer(data + 2 + datSize, int64_t(size - 2 - datSize));
  vds.SetPosition(0);
  for (bool parked : {false, true}) {
    try {
      const TProjectDescriptor d = ParseProjectDescriptor(SplitTextLines(dat), parked);
      if (d.ImageLayers.size() > 60 || d.TextLayers.size() > 30) std::abort();
      for (const TProjectImageLayer& l : d.ImageLayers)
        if (l.Info.Name.empty() || l.Info.Transparency < 0 || l.Info.Transparency > 100) std::abort();
      if (parked) continue;
      TProjectPictures p;
      vds.SetPosition(0);
      ReadProjectImages(vds, d, p);
      if (p.Background.Empty() || p.Layers.size() != d.ImageLayers.size()) std::abort();
      for (const auto& layer : p.Layers)
        if (layer->PixelFormat() != pf32bit) std::abort();
    } catch (const EProjectFileError& e) {
      if (std::string(e.what()).empty()) std::abort();
    }
  }
  return 0;
}
