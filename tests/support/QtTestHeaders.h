// Qt's headers as nearly every QtTest program uses them, precompiled once for all of them
// (tests/CMakeLists.txt, zorvi_qtest_program): parsing these was most of each test's compile time.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>
