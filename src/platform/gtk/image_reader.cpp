/*
 * Decodes an encoded image held in memory through a GdkPixbufLoader and copies the result into an
 * RGBA buffer without row padding; each failure it detects leaves as text through one helper.
 */
#include "platform/gtk/image_reader.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace platform::gtk {

namespace {

// Takes over `error` and frees it. Null is accepted, as when decoding worked but the samples are
// not 8 bits wide; the reason is then "unknown format".
std::unexpected<std::string> unreadable(GError* error) {
    std::string text = "画像として読めません: ";
    text += error && error->message ? error->message : "unknown format";
    if (error) g_error_free(error);
    return std::unexpected(std::move(text));
}

}  // namespace

std::expected<app::Image, std::string> read_image(std::span<const std::uint8_t> encoded) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, encoded.data(), encoded.size(), &error);
    // A loader is always closed; after a failed write its second error is not wanted.
    ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
    GdkPixbuf* decoded = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!decoded || gdk_pixbuf_get_bits_per_sample(decoded) != 8) {
        g_object_unref(loader);
        return unreadable(error);
    }
    // The loader owns `decoded`, so both branches take a reference of their own, which keeps the
    // pixels alive once the loader is released.
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(decoded) ? GDK_PIXBUF(g_object_ref(decoded))
                                                        : gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
    g_object_unref(loader);
    const int width = gdk_pixbuf_get_width(rgba);
    const int height = gdk_pixbuf_get_height(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
    app::Image image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
    // Widened before multiplying, so a large image cannot overflow int: 3 by 2 pixels give rows of
    // 12 bytes and 24 in all.
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    image.rgba.resize(row * static_cast<std::size_t>(height));
    // Rows may be padded in the pixbuf; the image's are not.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.rgba.data() + row * static_cast<std::size_t>(y), pixels + static_cast<std::ptrdiff_t>(y) * stride,
                    row);
    g_object_unref(rgba);
    return image;
}

}  // namespace platform::gtk
