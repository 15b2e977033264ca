// Addresses for test servers. Every server in a test binds port 80, so each
// test gets a loopback address of its own: parallel test processes never
// collide, and a test finds the same address every time it runs.
#pragma once

#include <string>

// A 127.a.b.c address (a, b and c in 1..254, so never 127.0.0.1) derived from
// the full name of the running GoogleTest case.
std::string TestAddress();

// The same for a second or third server in one test: the salt is mixed into
// the name, so TestAddress("b") differs from TestAddress() and from
// TestAddress("c").
std::string TestAddress(const std::string& salt);
