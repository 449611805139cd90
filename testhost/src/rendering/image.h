// Image: pixels in one of the engine's formats, with create_from_data's checks and texts (it never
// returns null: bad input gives an empty image after one error). A Resource; any thread, the
// fields under a leaf mutex.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "object/resource.h"

namespace qjhost::detail {

inline constexpr std::int64_t kImageFormatMax = 47;

struct ImageData {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool mipmaps = false;
  std::int64_t format = 0;
  std::vector<std::uint8_t> bytes;
};

class ImageObject final : public ResourceObject {
 public:
  ImageObject();
  ImageData data() const;
  // The engine's set_data: false (after its error) leaves the image as it was.
  bool set_data(ImageData data);

 private:
  mutable std::mutex mutex_;
  ImageData data_;
};

// The bytes a width x height image of the format takes without mipmaps; none for an unknown format.
std::optional<std::uint64_t> image_data_size(std::int64_t width, std::int64_t height, std::int64_t format);

void define_image_class();

}  // namespace qjhost::detail
