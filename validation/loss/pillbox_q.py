#!/usr/bin/env python3
# The Q of a cylindrical cavity's TE_nmp mode (here TE111 of the conductor tests'
# pillbox: radius 1.5 cm, length 2 cm, copper) by direct integration of its
# fields, against the closed form (Pozar, Microwave Engineering, eq. 6.46).
import numpy as np
from scipy.special import jv, jvp, jnp_zeros
from scipy.integrate import quad
n=1; a=1.5e-2; d=2.0e-2; l=1; sigma=5.8e7
mu0=4e-7*np.pi; c=299792458.0; eta=mu0*c
p=jnp_zeros(1,1)[0]; kc=p/a; beta=l*np.pi/d; k=np.hypot(kc,beta); f=k*c/(2*np.pi)
Rs=np.sqrt(2*np.pi*f*mu0/(2*sigma))
# radial integrals (phi integrals: cos^2 -> pi, sin^2 -> pi); z integrals: sin^2, cos^2 -> d/2
Hz2=lambda r: jv(n,kc*r)**2
Hr2=lambda r: (beta/kc)**2*jvp(n,kc*r)**2
Hp2=lambda r: (n*beta/(kc**2*r))**2*jv(n,kc*r)**2
vol=np.pi*(d/2)*quad(lambda r:(Hz2(r)+Hr2(r)+Hp2(r))*r,0,a,limit=200)[0]
W=mu0/2*vol  # time-average total = 2*Wm = mu/2 ∫|H|^2 (peak amplitudes, /2 each) -> use consistent 1/4 factors
# with phasor amplitudes: Wm = mu/4 ∫|H|^2, W = 2 Wm = mu/2 ∫|H|^2 ; Pc = Rs/2 ∮|Ht|^2
cyl=a*np.pi*(d/2)*(Hz2(a)+Hp2(a))
ends=2*np.pi*quad(lambda r:(Hr2(r)+Hp2(r))*r,0,a,limit=200)[0]  # cos^2(beta z) = 1 at z=0,d
Pc=Rs/2*(cyl+ends)
Q=2*np.pi*f*(mu0/2*vol)/Pc
ka=k*a
Qp=(ka)**3*eta*a*d/(4*p**2*Rs)*(1-(n/p)**2)/((a*d/2)*(1+(beta*a*n/p**2)**2)+(beta*a**2/p)**2*(1-n**2/p**2))
print(f, Q, Qp, Q/Qp-1)
