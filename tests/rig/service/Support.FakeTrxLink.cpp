// The fake transceiver compiled into this test program: its CMake target is
// linked only into the engine tests so far. A linked qh_fake_trx would not
// clash (archive members already defined here are not pulled in).
#include "../../support/faketrx/Support.FakeTrx.cpp"
