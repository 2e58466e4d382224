#pragma once

// The page's files, built into the program from central/page/.
extern const char PageIndex[];
extern const char PageScript[];
extern const char PageStyle[];
