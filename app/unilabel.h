#pragma once
#include <QLabel>

// Caption of a page row: a label of fixed width, so that the fields of
// several rows line up.
class UniLabel : public QLabel {
    Q_OBJECT
public:
    explicit UniLabel(const QString &text, QWidget *parent = nullptr);
};
