% Demo step of the registration modules: a synthetic volume moved by a known
% 15-parameter Rohde transform; fminsearch recovers the translation from the
% mutual information of tembrisk's joint histogram, passing the volumes once
% and then only new parameters (empty re-calls). Writes registration.txt to
% DEMO_MEX_OUT.
1;
result_file = fullfile (getenv ('DEMO_MEX_OUT'), 'registration.txt');
% A smooth synthetic volume f, sampled as the source; the target is f at the
% transformed positions, so that target(x) = source(T(x)) for the true T.
f = @(x, y, z) 40 + 60 * exp (-((x - 26).^2 + (y - 30).^2 + (z - 18).^2) / 120) ...
    + 90 * exp (-((x - 42).^2 + (y - 22).^2 + (z - 26).^2) / 60) + 1.2 * x + 0.8 * y;
dims = [64 60 44];
[x, y, z] = ndgrid (1:dims(1), 1:dims(2), 1:dims(3));
source = uint8 (min (255, f (x, y, z)));

truth = [2.3, -1.7, 1.1, 0.02, -0.015, 0.01, 1e-3, -5e-4, 2e-4, 1e-5, -1e-5, 5e-6, 1e-5, -5e-6, 2];
c = cos (truth(4:6)); s = sin (truth(4:6));
R = [c(2)*c(3), c(2)*s(3), s(2);
     -s(1)*s(2)*c(3) - c(1)*s(3), -s(1)*s(2)*s(3) + c(1)*c(3), s(1)*c(2);
     -c(1)*s(2)*c(3) + s(1)*s(3), -c(1)*s(2)*s(3) - s(1)*c(3), c(1)*c(2)];
p = [x(:), y(:), z(:)] * R' + truth(1:3);
a = p(:, 1); b = p(:, 2); w = p(:, 3); k = truth(7:14);
p(:, 2) -= k(1)*a + k(2)*b + k(3)*w + k(4)*a.*b + k(5)*a.*w + k(6)*b.*w + k(7)*(a.^2 - b.^2) ...
           + k(8)*(2*w.^2 - a.^2 - b.^2);  % p14 = 2: the warp moves y
target = uint8 (min (255, reshape (f (p(:, 1), p(:, 2), p(:, 3)), dims)));

function mi = mutual_information (H)
  P = H / sum (H(:));
  outer = sum (P, 2) * sum (P, 1);
  nz = P > 0;
  mi = sum (P(nz) .* log (P(nz) ./ outer(nz)));
end

spacing = [2 2 2];
tembrisk (target, source, [zeros(1, 3), truth(4:15)], spacing);  % the volumes, once
function cost = negative_mi (t, rest, spacing)
  cost = -mutual_information (tembrisk ([], [], [t(:)', rest], spacing));
end
cost = @(t) negative_mi (t, truth(4:15), spacing);
start = tic ();
[found, best, ~, info] = fminsearch (cost, [0 0 0], optimset ('TolX', 1e-3, 'TolFun', 1e-7, 'MaxFunEvals', 600));
elapsed = toc (start);
err = norm (found - truth(1:3));
lines = {sprintf('  true translation      [%7.3f %7.3f %7.3f] voxels', truth(1:3)), ...
         sprintf('  recovered translation [%7.3f %7.3f %7.3f] voxels', found), ...
         sprintf('  error %.3f voxels; mutual information %.4f (at zero shift %.4f)', err, -best, -cost ([0 0 0])), ...
         sprintf('  %d histograms from stored volumes in %.2f s', info.funcCount, elapsed)};
printf ('%s\n', lines{:});
fid = fopen (result_file, 'w');
fprintf (fid, '%s\n', lines{:});
fclose (fid);
if (err > 0.25)
  error ('the translation was not recovered');
end
