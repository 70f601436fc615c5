#include "zembra/service/service.hpp"

int main() { return 0; }
