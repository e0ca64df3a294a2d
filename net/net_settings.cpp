#include "net/net_settings.h"

int CheckNetSettings(const char*, bool& present, ProblemReport, void*) {
  present = false;
  return 0;
}
