#include "commands/command_texts.h"
