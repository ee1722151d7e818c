% garmuzet under hostile arguments (see hostile_pass).
hostile_pass ('garmuzet', {affine_histogram_args(), 1});
disp PASS
