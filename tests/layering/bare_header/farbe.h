#pragma once
// A core header that reaches for a screen class: the layering check refuses it.
#include <QString>
#include <QColor>
