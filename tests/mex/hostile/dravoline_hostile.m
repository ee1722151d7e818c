% dravoline under hostile arguments (see hostile_pass).
hostile_pass ('dravoline', {{5}, 1});
disp PASS
