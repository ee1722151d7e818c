% tirpalune on a 2000 x 2000 grey image whose region is half the image,
% against a threshold and bwlabel (octave-image), when that is installed.
1;
try
  pkg load image
catch
  disp ('  tirpalune: skipped, octave-image is not installed');
  return;
end
rand ('state', 5);
X = [0.1 * rand(2000, 1000), 0.9 + 0.1 * rand(2000, 1000)];
tol = 0.2;
function M = labelled (X, r, c, tol, conn)
  L = bwlabel (abs (X - X(r, c)) <= tol, conn);
  M = L == L(r, c);
end
assert (tirpalune (X, 1000, 500, tol), labelled (X, 1000, 500, tol, 4));
t_base = bench_time (@() labelled (X, 1000, 500, tol, 4));
t = bench_time (@() tirpalune (X, 1000, 500, tol));
bench_ratio ('tirpalune, 4 neighbours', t, 'threshold and bwlabel', t_base);
t_base = bench_time (@() labelled (X, 1000, 500, tol, 8));
t = bench_time (@() evalc ('tirpalune (X, 1000, 500, tol, ''eigh'');'));
bench_ratio ('tirpalune, 8 neighbours', t, 'threshold and bwlabel', t_base);
