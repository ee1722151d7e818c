% zantribel under hostile arguments (see hostile_pass).
hostile_pass ('zantribel', equal_width_histogram_calls ());
disp PASS
