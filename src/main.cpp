#include "session/session_driver.h"

int main() { return quern::run_session(); }
