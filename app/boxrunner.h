#pragma once
#include <QMessageBox>
#include <functional>

// Runs the window's message boxes. Tests answer them in place of the user.
class BoxRunner {
public:
    // Runs `box` modally and returns the button pressed.
    static int exec(QMessageBox &box);

    // Tests: while set, no box is shown; each box is handed to `answerer`,
    // which returns the button the user would have pressed. An empty
    // function shows real boxes again.
    using Answerer = std::function<int(QMessageBox &box)>;
    static void setAnswerer(Answerer answerer);
};
