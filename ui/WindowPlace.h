#pragma once

class QWidget;

// The main window's size, position and maximised state, kept in the settings
// store's group "Window" as Left, Top, Width, Height and Maximized (0 or 1).
// A size below the window's least counts as the least; a position on no
// screen counts as absent, and the window manager places the window.
void RestoreWindowPlace(QWidget& window);
void StoreWindowPlace(const QWidget& window);
