#pragma once

// Internal to the shell services: resets of the parts kept in separate files.

void shell_reset_results_for_tests();
void shell_reset_values_for_tests();
