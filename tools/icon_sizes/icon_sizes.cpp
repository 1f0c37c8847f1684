// icon_sizes SOURCE.png THEME_FOLDER NAME: writes the picture at the desktop's
// usual icon sizes into an icon theme's folder, as
// THEME_FOLDER/<n>x<n>/apps/NAME.png, each scaled down from the source; a size
// larger than the source is left out, since scaling up only blurs it.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int kSizes[] = {16, 24, 32, 48, 64, 128};

int fail(const std::string& what, GError* error) {
    std::fprintf(stderr, "icon_sizes: %s%s%s\n", what.c_str(), error ? ": " : "", error ? error->message : "");
    if (error) g_error_free(error);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: icon_sizes SOURCE.png THEME_FOLDER NAME\n");
        return 2;
    }
    GError* error = nullptr;
    GdkPixbuf* source = gdk_pixbuf_new_from_file(argv[1], &error);
    if (!source) return fail(std::string("cannot read ") + argv[1], error);
    const int largest = std::min(gdk_pixbuf_get_width(source), gdk_pixbuf_get_height(source));
    int written = 0;
    for (int size : kSizes) {
        if (size > largest) continue;
        std::filesystem::path folder =
            std::filesystem::path(argv[2]) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) return fail("cannot make " + folder.string() + ": " + ec.message(), nullptr);
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER);
        std::string file = (folder / (std::string(argv[3]) + ".png")).string();
        gboolean saved = gdk_pixbuf_save(scaled, file.c_str(), "png", &error, nullptr);
        g_object_unref(scaled);
        if (!saved) return fail("cannot write " + file, error);
        ++written;
    }
    g_object_unref(source);
    return written > 0 ? 0 : fail("the source is smaller than every icon size", nullptr);
}
