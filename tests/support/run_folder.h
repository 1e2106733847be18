// A folder that lasts as long as the test program's run, for what is made
// once for all its tests (the clips ffmpeg makes). It lies outside the run's
// temporary folder, which must be empty at the end (test_main.cpp), and goes
// with the run.
#pragma once

#include <QtCore/QString>

namespace kestu::tests {

QString runFolder();

}  // namespace kestu::tests
