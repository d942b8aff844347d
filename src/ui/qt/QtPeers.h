// The Qt widgets behind the controls.
#pragma once
#include <memory>

#include "ui/Controls.h"

class QWidget;

namespace ui {

// The QWidget a peer shows; children are made inside their parent's widget.
QWidget* WidgetOf(const Control* c);
std::unique_ptr<Peer> CreateQtPeer(Control& control);

}  // namespace ui
