// Compiled into the engine library only. Qt's Gui and Widgets targets define
// these macros for everything that links them, so linking either into the
// engines stops the build here instead of letting a widget creep in unseen.
#if defined(QT_GUI_LIB) || defined(QT_WIDGETS_LIB)
#error "quorvane_base links Qt Gui or Widgets: the engines must not see the user interface"
#endif
