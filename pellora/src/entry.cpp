// Process entry: hands over to the story runtime.
#include "game.h"

int main(int, char**) {
    storyMain();
    return 0;
}
