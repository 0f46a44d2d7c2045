// The application's menu model.

#include "platform/app/KyrAppMenu.h"

#include "platform/app/KyrApp.h"
#include "platform/runtime/KyrEventLoop.h"

#include <cstdlib>
#include <mutex>

namespace {

// Builds menus as trees of shared items, runs key equivalents through them and holds the one main
// menu of the process. A main menu made here starts with the application's own item, followed by
// the caller's menu-bar items. The mutex covers only the shared pointer to that menu, not the
// titles and items inside it, so those still rely on main-thread use.
std::mutex mainMenuMutex;
std::shared_ptr<KyrMenu> mainMenu;  // guarded by mainMenuMutex

std::shared_ptr<KyrMenuItem> makeApplicationMenuItem() {
  // The returned string is the caller's to free, so it is copied first; a null name gives an empty
  // title.
  char *name = KyrApp_getName();
  std::string title = name ? name : "";
  free(name);
  return KyrMenuItem_makeWithSubmenu(
      title, {KyrMenuItem_make("Quit " + title, KyrEventLoop_requestTermination, "q")});
}

std::shared_ptr<KyrMenu> makeMainMenu(const std::vector<std::shared_ptr<KyrMenuItem>> &menuBarItems) {
  auto menu = std::make_shared<KyrMenu>();
  menu->items.push_back(makeApplicationMenuItem());
  menu->items.insert(menu->items.end(), menuBarItems.begin(), menuBarItems.end());
  return menu;
}

}  // namespace

std::shared_ptr<KyrMenuItem> KyrMenu::itemWithTag(int tag) const {
  for (const auto &item : items)
    if (item && item->tag == tag)
      return item;
  return nullptr;
}

bool KyrMenu::performKeyEquivalent(const std::string &key, unsigned long modifierMask) const {
  for (const auto &item : items) {
    if (!item)
      continue;
    // The submenu comes before the item's own key, and is searched even when the item is disabled,
    // since `enabled` is tested only below.
    if (item->submenu && item->submenu->performKeyEquivalent(key, modifierMask))
      return true;
    // The mask must be equal, not just contained: Shift+Command does not trigger a Command-only
    // item.
    if (item->enabled && item->action && !item->keyEquivalent.empty() && item->keyEquivalent == key &&
        item->keyEquivalentModifierMask == modifierMask) {
      item->action();
      return true;
    }
  }
  return false;
}

std::shared_ptr<KyrMenuItem> KyrMenuItem_make(const std::string &title, std::function<void()> action,
                                              const std::string &keyEquivalent, unsigned long modifierMask) {
  auto item = std::make_shared<KyrMenuItem>();
  item->title = title;
  item->action = std::move(action);
  item->keyEquivalent = keyEquivalent;
  item->keyEquivalentModifierMask = modifierMask;
  return item;
}

std::shared_ptr<KyrMenuItem> KyrMenuItem_makeWithSubmenu(const std::string &title,
                                                         std::vector<std::shared_ptr<KyrMenuItem>> items) {
  auto item = std::make_shared<KyrMenuItem>();
  item->title = title;
  item->submenu = std::make_shared<KyrMenu>();
  item->submenu->title = title;
  item->submenu->items = std::move(items);
  return item;
}

std::shared_ptr<KyrMenu> KyrApp_setMenuItems(const std::vector<std::shared_ptr<KyrMenuItem>> &menuBarItems) {
  auto menu = makeMainMenu(menuBarItems);
  std::lock_guard<std::mutex> lock(mainMenuMutex);
  // With no earlier menu, a default one is made to be swapped out, so the caller never gets null
  // back.
  if (!mainMenu)
    mainMenu = makeMainMenu({});
  std::swap(menu, mainMenu);
  return menu;
}

void KyrApp_setMenu(std::shared_ptr<KyrMenu> menu) {
  if (!menu)
    return;
  std::lock_guard<std::mutex> lock(mainMenuMutex);
  mainMenu = std::move(menu);
}

std::shared_ptr<KyrMenu> KyrApp_getMainMenu(void) {
  std::lock_guard<std::mutex> lock(mainMenuMutex);
  if (!mainMenu)
    mainMenu = makeMainMenu({});
  return mainMenu;
}
