#pragma once

// The modal dialogs the program has open (file choosers, print dialogs), read
// back from the toolkit, and a way to answer them as the user would; for
// tests (no toolkit types). Main thread.

#include <string>
#include <string_view>
#include <vector>

namespace shell::gtk {

enum class DialogKind { file_chooser, print };

struct DialogFacts {
  DialogKind kind = DialogKind::file_chooser;
  std::string title;
  std::string parent;  // the label of the window it is transient for, "" for none
  bool modal = false;
  bool select_multiple = false;      // file choosers
  std::vector<std::string> filters;  // file choosers: the filters' names
};

std::vector<DialogFacts> open_dialogs();

// Selects `file` in the open file chooser; whether it is selected now (the
// chooser reads its folder first, so ask until it is).
bool select_in_chooser(const std::string& file);

// Answers the first open dialog of `kind` as its accept or cancel button
// would. False when there is none.
bool answer_dialog(DialogKind kind, bool accept);

}  // namespace shell::gtk
