#pragma once
// The application's menu as a plain model: a main menu of menu-bar items, each with its
// submenu of items. The window layer shows it and performs key equivalents through it.
//
// Menus and items are shared objects (std::shared_ptr), changed and read on the main thread
// like every window-system object; a window keeps the items it made and retitles them.

#include <functional>
#include <memory>
#include <string>
#include <vector>

/// Modifier bits of key equivalents. Command is the primary shortcut modifier (Ctrl here).
enum : unsigned long {
  KyrMenuModifierShift = 1ul << 17,
  KyrMenuModifierControl = 1ul << 18,
  KyrMenuModifierOption = 1ul << 19,
  KyrMenuModifierCommand = 1ul << 20,
};

struct KyrMenu;

struct KyrMenuItem {
  std::string title;
  std::string keyEquivalent;  // "" for none
  unsigned long keyEquivalentModifierMask = KyrMenuModifierCommand;
  int tag = 0;
  bool enabled = true;
  std::function<void()> action;  // runs on the main thread; empty: none
  std::shared_ptr<KyrMenu> submenu;
};

struct KyrMenu {
  std::string title;
  std::vector<std::shared_ptr<KyrMenuItem>> items;

  /// The item of this menu (not of its submenus) that has `tag`; NULL when none.
  std::shared_ptr<KyrMenuItem> itemWithTag(int tag) const;
  /// Runs the action of the first enabled item, in this menu or its submenus, whose key
  /// equivalent and modifiers match; true when one ran.
  bool performKeyEquivalent(const std::string &key, unsigned long modifierMask) const;
};

std::shared_ptr<KyrMenuItem> KyrMenuItem_make(const std::string &title, std::function<void()> action,
                                              const std::string &keyEquivalent = "",
                                              unsigned long modifierMask = KyrMenuModifierCommand);
/// A menu-bar item titled `title` whose submenu holds `items`.
std::shared_ptr<KyrMenuItem> KyrMenuItem_makeWithSubmenu(const std::string &title,
                                                         std::vector<std::shared_ptr<KyrMenuItem>> items);

/// Installs `menuBarItems` in a new main menu, after the application's own menu, and makes
/// it the application's menu. Returns the main menu that was in place, for the caller to
/// keep and give back to KyrApp_setMenu later.
std::shared_ptr<KyrMenu> KyrApp_setMenuItems(const std::vector<std::shared_ptr<KyrMenuItem>> &menuBarItems);
/// Makes `menu` the application's main menu again. NULL changes nothing (a window that
/// closes without having installed its menu has none to give back).
void KyrApp_setMenu(std::shared_ptr<KyrMenu> menu);
/// The application's main menu: the application's own menu ("Quit <name>", Command-Q)
/// followed by the items installed last.
std::shared_ptr<KyrMenu> KyrApp_getMainMenu(void);
