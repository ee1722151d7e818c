% fendrovul under hostile arguments (see hostile_pass).
hostile_pass ('fendrovul', {affine_histogram_args(), 1});
disp PASS
