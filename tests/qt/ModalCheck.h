// Checks on modal dialogs while they are open.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

// Runs Check on the modal dialog that Show opens, which Check must close.
template <class Dialog, class Show, class Check>
void WhileModal(Show ShowIt, Check CheckIt)
{
    bool Seen = false;
    QTimer::singleShot(0, [&] {
        auto* Box = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(Box, nullptr);
        Seen = true;
        CheckIt(Box);
    });
    ShowIt();
    EXPECT_TRUE(Seen);
}
