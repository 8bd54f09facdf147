"""The thin-walled open circular guide by the Wiener-Hopf method: TE1n incident.

A semi-infinite tube of radius a and zero wall thickness (z < 0), open at z = 0,
fields of azimuthal order m (exp(j m phi)), time exp(+j omega t), a +z wave
exp(-j beta z), eta = 1. The tube's current radiates; on rho = a the
longitudinal fields satisfy E_z = 0 and dH_z/drho = 0 on the tube (z < 0),
which makes two scalar Wiener-Hopf equations in the axial transform
F(w) = int f(z) exp(jwz) dz:
    e+(w) = K1(w) p-(w),   K1 = (j pi a / 2) J_m(va) H_m(va),
    h+(w) = K2(w) q(w),    K2 = -(j pi a v^2 / 2) J_m'(va) H_m'(va),
p = [dE_z/drho], q = [H_z] the jumps across the tube, v = sqrt(k^2 - w^2),
H = H^(2). The two are coupled only through the edge (Weinstein, The Theory of
Diffraction and the Factorization Method, 1969, ch. on the circular guide;
Levine and Schwinger, Phys. Rev. 73 (1948) 383, for the scalar case): the
transverse fields carry 1/v^2, whose poles at w = +k (a '-' function) and
w = -k (a '+' function) must cancel, two conditions that fix the two constants
of the solution (and make the boresight field the same in both planes).

The kernels are factorized as K = K+ K- with
    K1+ = N1+(w)/sqrt(k - w),  K2+ = sqrt(k - w) N2+(w),  K-(w) = K+(-w),
N1 = pi v a J_m H_m, N2 = pi v a J_m' H_m' (both -> 1 far off), and
    ln N+(w) = ln N(0)/2 + (1/(2 pi j)) int_0^inf [ln N(z) - ln N(0)] 2w/(z^2 - w^2) dz
along the ray z = t exp(j pi/4), which separates the kernels' zeros and branch
points of either half-plane (w above the ray; N+ = N/N- below it). The integral
is a fixed Gauss-Legendre rule in t = c u/(1 - u).

Results: the reflection coefficient of the incident mode at z = 0 (the ratio of
the reflected to the incident transverse electric field), the powers of every
reflected mode, and the far field E_theta = FE sin phi, E_phi = FH cos phi of
the linear polarisation (the m = +1 and -1 waves together).
"""
import numpy as np
from scipy import special as sp

RAY = np.exp(1j * np.pi / 4)


def _jh(m, x):
    """J_m(x) H_m(x) and J_m'(x) H_m'(x) for Im x <= 0, from scaled functions."""
    ph = np.exp(-1j * np.real(x))
    j = sp.jve(m, x) * sp.hankel2e(m, x) * ph
    jd = 0.5 * (sp.jve(m - 1, x) - sp.jve(m + 1, x))
    hd = 0.5 * (sp.hankel2e(m - 1, x) - sp.hankel2e(m + 1, x))
    return j, jd * hd * ph


class OpenGuide:
    def __init__(self, ka, m=1, points=600):
        self.m, self.a, self.k = m, 1.0, float(ka)
        u, wu = np.polynomial.legendre.leggauss(points)
        u = 0.5 * (u + 1.0)
        c = max(self.k, 1.0)
        self.t = c * u / (1.0 - u)
        self.wt = 0.5 * wu * c / (1.0 - u) ** 2
        z = self.t * RAY
        self.logn = {}
        for which in (1, 2):
            n = self.N(which, z)
            # A continuous logarithm along the ray, zero at its far end.
            phase = np.unwrap(np.angle(n)[::-1])[::-1]
            phase -= 2 * np.pi * np.round(phase[-1] / (2 * np.pi))
            log0 = np.log(self.N(which, 0.0))
            log0 = log0.real + 1j * (log0.imag + 2 * np.pi * np.round((phase[0] - log0.imag) / (2 * np.pi)))
            self.logn[which] = (np.log(np.abs(n)) + 1j * phase, log0)

    def v(self, w):
        return np.sqrt(self.k - w + 0j) * np.sqrt(self.k + w + 0j)

    def N(self, which, w):
        x = self.v(w) * self.a
        j, jd = _jh(self.m, x)
        return np.pi * x * (j if which == 1 else jd)

    def _above(self, w):
        return (w * np.conj(RAY)).imag > 0

    def Nplus(self, which, w):
        w = np.asarray(w, dtype=complex)
        out = np.empty(w.shape, dtype=complex)
        up = self._above(w)
        logn, log0 = self.logn[which]
        z = self.t * RAY
        if np.any(up):
            wu = w[up][:, None]
            integrand = (logn - log0)[None, :] * 2 * wu * RAY / (z[None, :] ** 2 - wu ** 2)
            out[up] = np.exp(0.5 * log0 + (integrand @ self.wt) / (2j * np.pi))
        if np.any(~up):
            wd = w[~up]
            out[~up] = self.N(which, wd) / self.Nplus(which, -wd)
        return out

    def K1p(self, w): return self.Nplus(1, w) / np.sqrt(self.k - w + 0j)
    def K1m(self, w): return self.Nplus(1, -w) / np.sqrt(self.k + w + 0j)
    def K2p(self, w): return np.sqrt(self.k - w + 0j) * self.Nplus(2, w)
    def K2m(self, w): return np.sqrt(self.k + w + 0j) * self.Nplus(2, -w)

    def incident_te(self, n=1):
        m, a, k = self.m, self.a, self.k
        self.xp = sp.jnp_zeros(m, n)[-1] if m > 0 else sp.jnp_zeros(0, n + 1)[-1]
        self.kc = self.xp / a
        self.beta = np.sqrt(k * k - self.kc ** 2 + 0j)
        self.J = sp.jv(m, self.xp)
        self.K2mb = self.K2m(np.array([self.beta]))[0]
        kk = np.array([k, -k], dtype=complex)
        k1m, k2m = self.K1m(kk[:1])[0], self.K2m(kk[:1])[0]
        k1p, k2p = self.K1p(kk[1:])[0], self.K2p(kk[1:])[0]
        A = np.array([[-2j / k1m, -(m / a) * 2 / k2m], [(-1j * m / a) * k1p, -k2p]])
        rhs = np.array([-(m / a) / k2m * self.J * self.K2mb / (self.beta - k),
                        -k2p * 0.5 * self.J * self.K2mb / (self.beta + k)])
        self.C1, self.C2 = np.linalg.solve(A, rhs)
        return self

    def p(self, w): return -2j * self.C1 / self.K1m(w)
    def q(self, w): return 1j / self.K2m(w) * (2 * self.C2 - self.J * self.K2mb / (self.beta - w))

    def te_reflection(self, n):
        """Reflected TE_mn: its transverse-field amplitude over the incident's, and its power."""
        m, a, k = self.m, self.a, self.k
        xn = sp.jnp_zeros(m, n)[-1]
        kcn = xn / a
        bn = np.sqrt(k * k - kcn * kcn + 0j)
        br = 2 * self.C2 - self.J * self.K2mb / (self.beta + bn)
        r = -(1j * kcn / (2 * a * bn)) * br * self.Nplus(2, np.array([-bn]))[0] / (
            np.sqrt(k - bn) * (1 - m * m / xn ** 2) * sp.jv(m, xn))
        # r is the H_z amplitude against 1 incident; for n = 1 it is also the
        # ratio of the transverse electric fields (a TE mode's E_t carries no beta).
        power = np.pi * k * bn.real * (xn ** 2 - m * m) * sp.jv(m, xn) ** 2 / (2 * kcn ** 4) * abs(r) ** 2
        return r, power

    def tm_reflection(self, n):
        m, a, k = self.m, self.a, self.k
        xn = sp.jn_zeros(m, n)[-1]
        kcn = xn / a
        bn = np.sqrt(k * k - kcn * kcn + 0j)
        t = 1j * self.C1 * self.Nplus(1, np.array([-bn]))[0] * np.sqrt(k - bn) / (a * bn * sp.jvp(m, xn))
        power = np.pi * k * bn.real * xn ** 2 / 2 * sp.jvp(m, xn) ** 2 / kcn ** 4 * abs(t) ** 2
        return t, power

    def incident_power(self):
        return np.pi * self.k * self.beta.real * (self.xp ** 2 - self.m ** 2) * self.J ** 2 / (2 * self.kc ** 4)

    def pattern(self, theta):
        """FE, FH at theta (radians, off the axis), common factor j^(m+1) exp(-jkr)/(pi r)."""
        theta = np.asarray(theta, dtype=float)
        m, a, k = self.m, self.a, self.k
        s, c = np.sin(theta), np.cos(theta)
        w = (k * c).astype(complex)
        u = k * a * s
        fe = -(1j * np.pi * a / 2) * sp.jv(m, u) / s * self.p(w)
        fh = -1j * (-1j * np.pi * k * a / 2) * sp.jvp(m, u) * self.q(w)
        return fe, fh

    def radiated_power(self, count=4001):
        """(1/pi) int (|FE|^2 + |FH|^2) sin theta, midpoints off the removable singularities."""
        th = (np.arange(count) + 0.5) * np.pi / count
        fe, fh = self.pattern(th)
        return (1 / np.pi) * np.sum((abs(fe) ** 2 + abs(fh) ** 2) * np.sin(th)) * np.pi / count
