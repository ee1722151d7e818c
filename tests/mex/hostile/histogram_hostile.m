% histogram under hostile arguments (see hostile_pass).
hostile_pass ('histogram', equal_width_histogram_calls ());
disp PASS
