// Encoded images (PNG, JPEG, ICO and the other formats GdkPixbuf reads) to
// RGBA pixels for the image plug-in. Needs no display, so both shells use it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "app/plugin_resources.hpp"

namespace platform::gtk {

// The pixels, four bytes each (an image without alpha made opaque), or
// "画像として読めません: " and the reader's reason.
std::expected<app::Image, std::string> read_image(std::span<const std::uint8_t> encoded);

}  // namespace platform::gtk
