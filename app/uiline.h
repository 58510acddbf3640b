#pragma once
#include <QFrame>

// A horizontal sunken separator line.
class UiLine : public QFrame {
    Q_OBJECT
public:
    explicit UiLine(QWidget *parent = nullptr);
};
