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

}  // namespace zl::e2e
