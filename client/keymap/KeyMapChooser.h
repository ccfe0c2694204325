#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/view/ViewLayout.h"
#include "common/Text.h"

struct SDL_Renderer;

namespace tavrin {

constexpr const char* KEY_MAP_CHOOSER_TITLE = N_("Choose a key-map file");
constexpr const char* KEY_MAP_CHOOSER_OPEN = N_("Open");
constexpr const char* KEY_MAP_CHOOSER_CANCEL = N_("Cancel");
constexpr const char* KEY_MAP_DIRECTORY = "KeyMaps/";
// Row marks: a map shipped with the program, or one of the user's own.
constexpr const char* SHIPPED_TAG = "shipped";
constexpr const char* OWN_TAG = "mine";

// The key-map file chooser's state and layout, apart from SDL: the files of
// one directory under a filter ("Json" *.json, selected first, or "All"), a
// selected row, and what keys and clicks do. Positions are in the view's
// coordinates.
class KeyMapChooser {
 public:
  enum Filter { FILTER_JSON = 0, FILTER_ALL = 1, FILTER_COUNT = 2 };
  enum class Outcome { Open, Chosen, Cancelled };

  static const char* filterName(int filter);
  // Whether a file name passes a filter; the extension's case does not matter.
  static bool matches(int filter, const std::string& name);

  // A folder to list and whether its maps are the ones shipped with the program.
  struct Folder {
    std::string directory;
    bool shipped = false;
  };

  // Lists the regular files of directory (a missing one lists nothing).
  KeyMapChooser(std::string directory, int32_t width, int32_t height);
  // Lists the files of every folder; a name listed by an earlier folder hides
  // the same name in a later one (the user's copy of a shipped map).
  KeyMapChooser(std::vector<Folder> folders, int32_t width, int32_t height);

  int filter() const { return filter_; }
  // Shows the files that pass filter, the first one selected.
  void setFilter(int filter);
  // Names shown under the current filter, sorted.
  const std::vector<std::string>& shown() const { return shown_; }
  // Index into shown(), -1 when nothing is shown.
  int selected() const { return selected_; }
  void select(int index);
  // The full path of the selected file; empty when nothing is selected.
  std::string selectedPath() const;
  // Whether the file shown at index comes from a shipped folder.
  bool shownShipped(int index) const;

  // Key symbols (SDL_Keycode): arrows, Home, End, Page keys move the
  // selection, Tab switches the filter, Return chooses, Escape cancels.
  Outcome key(int32_t keySymbol);
  // A left click: a row selects (a double click on it chooses), a filter tab
  // switches, the two buttons choose or cancel.
  Outcome click(int32_t x, int32_t y, int clicks);
  // Scrolls the list by rows (positive: towards the top).
  void wheel(int32_t rows);

  // Layout.
  const Rect& panel() const { return panel_; }
  const Rect& titleBar() const { return title_; }
  Rect filterTab(int filter) const;
  // Rectangle of the row showing file index, or an empty one when it is
  // scrolled out of sight.
  Rect row(int index) const;
  const Rect& listArea() const { return list_; }
  const Rect& openButton() const { return open_; }
  const Rect& cancelButton() const { return cancel_; }
  int firstShown() const { return first_; }
  int rowsVisible() const { return rows_; }
  int32_t unit() const { return unit_; }

 private:
  void keepSelectionVisible();

  struct File {
    std::string name;
    size_t folder;
  };
  std::vector<Folder> folders_;
  std::vector<File> all_;
  std::vector<std::string> shown_;
  std::vector<size_t> shownFiles_;  // index into all_ of each shown name
  int filter_ = FILTER_JSON;
  int selected_ = -1;
  int first_ = 0;
  int rows_ = 1;
  int32_t unit_ = 0;
  Rect panel_, title_, filterRow_, list_, open_, cancel_;
};

// Shows the chooser over a W × H view on the client window's renderer, in a
// loop of its own, until a file is chosen or the choice is cancelled, and
// returns the chosen full path: in the user's key-map folder or, marked as
// shipped, in the program's. Input in the
// meantime goes to the chooser only; other events are put back in the queue
// in their order, and a quit request also cancels.
std::optional<std::string> chooseKeyMap(SDL_Renderer* renderer, int32_t width, int32_t height);

}  // namespace tavrin
