/*
 * Reads pixels from an X display's root window and encodes pixel rows as PNG. capture_screen_png()
 * opens a connection for one full picture and closes it again, while ScreenRegion holds one open
 * for its lifetime, so that repeated reads need no new connection. Both turn X pixels into packed
 * RGB the same way, and encode_png() takes such rows, with or without alpha.
 */
#include "harness/screen.hpp"

#include <stdexcept>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "harness/x_display.hpp"

namespace zl::e2e {

std::string capture_screen_png(const std::string& display_name) {
  Display* display = open_display(display_name);
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attrs;
  XGetWindowAttributes(display, root, &attrs);
  XImage* image = XGetImage(display, root, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (!image) {
    XCloseDisplay(display);
    throw std::runtime_error("cannot read the screen");
  }
  std::vector<guchar> rgb(static_cast<size_t>(attrs.width) * attrs.height * 3);
  for (int y = 0; y < attrs.height; ++y) {
    for (int x = 0; x < attrs.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      guchar* out = &rgb[(static_cast<size_t>(y) * attrs.width + x) * 3];
      // The shifts suit a layout with red in bits 16 to 23, green in 8 to 15 and blue lowest:
      // 0x336699 becomes 0x33, 0x66, 0x99.
      out[0] = static_cast<guchar>((p & image->red_mask) >> 16);
      out[1] = static_cast<guchar>((p & image->green_mask) >> 8);
      out[2] = static_cast<guchar>(p & image->blue_mask);
    }
  }
  XDestroyImage(image);
  XCloseDisplay(display);
  return encode_png(rgb.data(), attrs.width, attrs.height, false);
}

ScreenRegion::ScreenRegion(const std::string& display, int x, int y, int width, int height)
    : display_(open_display(display)), x_(x), y_(y), width_(width), height_(height) {}

ScreenRegion::~ScreenRegion() { XCloseDisplay(static_cast<Display*>(display_)); }

std::vector<unsigned char> ScreenRegion::rgb() const {
  Display* display = static_cast<Display*>(display_);
  // The box must lie within the root window, or the server answers with a BadMatch error.
  XImage* image = XGetImage(display, DefaultRootWindow(display), x_, y_, width_, height_, AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("cannot read the screen");
  std::vector<unsigned char> rgb;
  rgb.reserve(static_cast<size_t>(width_) * height_ * 3);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      rgb.push_back(static_cast<unsigned char>((p & image->red_mask) >> 16));
      rgb.push_back(static_cast<unsigned char>((p & image->green_mask) >> 8));
      rgb.push_back(static_cast<unsigned char>(p & image->blue_mask));
    }
  }
  XDestroyImage(image);
  return rgb;
}

std::string encode_png(const unsigned char* pixels, int width, int height, bool alpha) {
  const int channels = alpha ? 4 : 3;
  // The pixbuf borrows the caller's pixels without copying or freeing them, so they must last
  // until it is saved. Rows have no padding: 100 RGBA pixels take 400 bytes.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, alpha, 8, width, height,
                                               width * channels, nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved) throw std::runtime_error("cannot encode a PNG");
  // The copy lets the GLib buffer be freed here.
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

}  // namespace zl::e2e
