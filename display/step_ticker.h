#pragma once

#include <qcustomplot.h>

namespace quenlit {

// Axis ticks at 1, 2 or 5 times a power of ten, each labelled with exactly the
// decimals that step needs: adjacent labels always differ, by the digits that
// change, at any span and any distance from zero ("14100.002", not "14100").
// The point is '.' whatever the locale. GUI thread (the plot calls it).
class StepTicker : public QCPAxisTicker {
 public:
  StepTicker() = default;

  // The step for about `count` ticks over `span`, and its decimals.
  struct Step {
    double size = 1.0;
    int decimals = 0;
  };
  static Step step_for(double span, int count);

 protected:
  double getTickStep(const QCPRange& range) override;
  QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                       int precision) override;

 private:
  int decimals_ = 0;  // of the step last chosen; generate() labels right after choosing it
};

}  // namespace quenlit
