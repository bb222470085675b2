// Writes one square size of the application icon for the hicolor theme: scale_icon IN SIZE OUT.
#include <cstdio>
#include <cstdlib>

#include <gdk-pixbuf/gdk-pixbuf.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: scale_icon IN SIZE OUT\n");
        return 2;
    }
    int size = std::atoi(argv[2]);
    GError* error = nullptr;
    GdkPixbuf* scaled = size > 0 ? gdk_pixbuf_new_from_file_at_size(argv[1], size, size, &error) : nullptr;
    if (!scaled || !gdk_pixbuf_save(scaled, argv[3], "png", &error, nullptr)) {
        std::fprintf(stderr, "scale_icon: %s\n", error ? error->message : "bad size");
        return 1;
    }
    g_object_unref(scaled);
    return 0;
}
