#pragma once
#include <QLabel>

// Caption of a page row: a label of fixed width, so that the fields of
// several rows line up. A caption wider than that in the font in use (a
// translation, or a platform's larger fonts) widens its label rather than
// being cut.
class UniLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int kWidth = 120;

    explicit UniLabel(const QString &text, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void fitText();
};
