// A script's first line that finds one control of the page as `el` (null when
// it is not there), for scripts that go on to aim at it, focus it or read it.
#pragma once

#include <string>

namespace zl::e2e {

// The field whose label reads `text`.
inline std::string field_labelled(const std::string& text) {
  return "const el = (() => { const l = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === '" +
         text + "'); return l ? document.getElementById(l.htmlFor) : null; })();";
}

// The field with the placeholder `text`.
inline std::string field_with_placeholder(const std::string& text) {
  return "const el = document.querySelector('[placeholder=\"" + text + "\"]');";
}

// The button that reads `text`.
inline std::string button_reading(const std::string& text) {
  return "const el = [...document.querySelectorAll('button')].find((b) => b.innerText.trim() === '" + text +
         "') ?? null;";
}

// A point of the page's title bar that drags the window, away from its buttons
// (an `el` that stands for the point).
inline std::string title_bar_drag_point() {
  return R"JS(const el = (() => {
    const box = document.querySelector('header[data-zl-drag-region]')?.getBoundingClientRect();
    const x = box && [0.5, 0.4, 0.6, 0.3, 0.7].map((f) => box.left + box.width * f)
      .find((x) => document.elementFromPoint(x, box.top + box.height / 2)?.hasAttribute('data-zl-drag-region'));
    return x === undefined || !box ? null
      : { getBoundingClientRect: () => new DOMRect(x, box.top + box.height / 2, 0, 0), scrollIntoView: () => {} };
  })();)JS";
}

}  // namespace zl::e2e
