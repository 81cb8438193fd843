#pragma once

namespace tessal::ui {

// Gives every scroll area an accessible object whose children are the viewport and the scroll
// bars and corner widget that show, as Qt's own has, but which answers a request for a child that
// is no longer there with nothing. A screen reader counts the children, then asks for each: a
// scroll bar that hid in between (the panel's content shrank) made Qt's own read past the end of
// its list and crash the app. After the QApplication is built; main thread only; a second call
// changes nothing.
void installScrollAreaAccessibility();

} // namespace tessal::ui
