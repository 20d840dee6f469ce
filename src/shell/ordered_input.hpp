// The order of keys and presses of the window's web view (see
// press_order.hpp), kept between GTK's input and WebKitGTK: a press the view
// gets while its page has not yet taken every key given to it, or a key while
// it has not yet taken every press, is held with whatever follows it, and
// handed to the view in order once the page has taken them (it reports each
// key and press it takes) or a check key sent behind the keys comes back.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include <gtk/gtk.h>

namespace zl::shell {

class OrderedInput {
 public:
  // Connects to the view's input before anything else of the shell's does,
  // and to the window, where a check key comes back.
  OrderedInput(GtkWidget* view, GtkWindow* window);
  ~OrderedInput();
  OrderedInput(const OrderedInput&) = delete;
  OrderedInput& operator=(const OrderedInput&) = delete;

  // The page's running counts of the keys and the primary button's presses
  // and releases it took, as it reports them.
  void page_took_keys(std::uint64_t keys);
  void page_took_presses(std::uint64_t presses);
  // The view began a new document.
  void new_page();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zl::shell
