/*
 * Each message box goes to the process-wide answerer while one is set, else runs modally as usual.
 */
#include "app/boxrunner.h"

namespace {

BoxRunner::Answerer &answererSlot()
{
    static BoxRunner::Answerer answerer;
    return answerer;
}

} // namespace

int BoxRunner::exec(QMessageBox &box)
{
    if (answererSlot())
        return answererSlot()(box);
    return box.exec();
}

void BoxRunner::setAnswerer(Answerer answerer)
{
    answererSlot() = std::move(answerer);
}
