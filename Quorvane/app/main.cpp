#include "platform/log/logger.h"

int main() {
  quorvane::Logger logger("local.quorvane", "app");
  logger.info("Quorvane started");
  return 0;
}
