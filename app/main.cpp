#include "App/Application.h"

int main(int argc, char* argv[]) {
    return nolari::runApplication(argc, argv);
}
