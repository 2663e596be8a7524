#include "SmartSQLTextView.h"

namespace vantorel {

SmartSQLTextView::SmartSQLTextView(QWidget *parent) : QsciScintilla(parent) { }

} // namespace vantorel
