#pragma once

// What the main window is made of, as data: its actions in list order (caption, what each opens, the form name looked
// for first), the menu tree and the tool bar with its customisation menu.

#include <QList>
#include <QString>

#include <vector>

namespace shell {

// The argument list an entry is called with.
enum class Pattern {
    None,
    A, // application, screen, connection, 1
    B, // application, screen, main window, connection, 1
    C, // application, screen, connection, 0 (an empty bill), 1
    D, // application, screen, main window, connection, 0, 1
    E, // application, screen, connection, "", 0, 1
    F, // application, screen, connection, "", 1
    G, // application window, screen, connection, UserId (a modal dialog)
};

// What choosing an action does.
enum class Command {
    Library,        // open a window of a library
    Nothing,        // no command behind the action
    ReportDesigner, // start the report designer program
    UserStatus,     // the online users window
    Exit,           // the exit question
    Update,         // the update message
    About,          // the about box
};

struct ActionSpec
{
    const char *name;    // object name of the action
    const char *caption; // UTF-8
    Command command;
    const char *library; // base name ("Zentil" -> libZentil.so in the program's library folder)
    const char *entry;
    Pattern pattern;
    const char *guard; // form name looked for before anything is opened; empty when none
    int rightId;       // rights module id; 0 = no rights row
    int kind;          // check kind of the rights pass; 0 = no rights row

    QString objectName() const { return QString::fromLatin1(name); }
    QString text() const { return QString::fromUtf8(caption); }
    QString guardName() const { return QString::fromLatin1(guard); }
};

// Every action in the order of the action list.
const std::vector<ActionSpec> &actionTable();
// The row of an action by name (letter case ignored); null when none.
const ActionSpec *findAction(const QString &name);

// One item of a menu: an action, shown with its own caption unless one is given; a null action is a separator.
struct MenuItemSpec
{
    const char *action;
    const char *caption = nullptr;
};

struct MenuSpec
{
    const char *objectName;
    const char *caption;
    std::vector<MenuItemSpec> items;
};

const std::vector<MenuSpec> &menuTable();

struct ToolButtonSpec
{
    const char *objectName; // null: a separator
    const char *action;     // null: a button of its own
    const char *caption;    // buttons without an action
    bool visible;
    bool enabled;
};

const std::vector<ToolButtonSpec> &toolBarTable();

// Items of the tool bar customisation menu: caption, initial check state, the button it shows or hides. A null
// caption is a separator.
struct ToolBarItemSpec
{
    const char *caption;
    bool checked;
    const char *button;
};

const std::vector<ToolBarItemSpec> &toolBarMenuTable();

} // namespace shell
