import { Suspense, useEffect, useRef } from 'react';
import { AnimatePresence, motion } from 'framer-motion';
import { applyAccentVariables, applyUiStyle, defaultAccentHue, defaultAccentSat } from '../core/accent';
import { PasswordGate } from '../screens/signin/PasswordGate';
import { needsPassword, useHeartbeat, useLauncherStore, useMotionIdle } from '../store';
import { Aurora, SpaceSky } from '../ui/Backdrop';
import { HalloweenDecor } from '../ui/HalloweenDecor';
import { useInertOutside } from '../ui/modal';
import { fadeFramesFromScript, useReducedMotion } from '../ui/motion';
import { useHalloweenOn } from '../ui/useHalloweenOn';
import { NavigationRail } from './NavigationRail';
import { ScreenBoundary } from './ScreenBoundary';
import { screenTable } from './screens';
import { TitleBar } from './TitleBar';
import { ToastViewport } from './ToastViewport';
import { UpdateOverlay } from './UpdateOverlay';

function ScreenLayer() {
  const screen = useLauncherStore((s) => s.ui.screen);
  const reduced = useReducedMotion();
  const Shown = screenTable[screen];
  const enter = reduced ? { opacity: 0 } : { opacity: 0, y: 14 };
  const leave = reduced ? { opacity: 0 } : { opacity: 0, y: -10 };
  return (
    <AnimatePresence initial={false}>
      <motion.div
        key={screen}
        className="screen-layer"
        data-screen={screen}
        {...fadeFramesFromScript}
        initial={enter}
        animate={{ opacity: 1, y: 0 }}
        exit={leave}
        transition={{ duration: 0.28, ease: 'easeOut' }}
      >
        {/* A section opened for the first time draws once its code has arrived. */}
        <ScreenBoundary screen={screen}>
          <Suspense fallback={null}>{Shown ? <Shown /> : null}</Suspense>
        </ScreenBoundary>
      </motion.div>
    </AnimatePresence>
  );
}

export function AppRoot() {
  useHeartbeat();
  useMotionIdle();

  const initEvents = useLauncherStore((s) => s.initEvents);
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    initEvents();
  }, [initEvents]);

  const hue = useLauncherStore((s) => s.settings?.accentHue ?? defaultAccentHue);
  const sat = useLauncherStore((s) => s.settings?.accentSat ?? defaultAccentSat);
  const uiStyle = useLauncherStore((s) => s.settings?.uiStyle);
  useEffect(() => applyAccentVariables(hue, sat), [hue, sat]);
  useEffect(() => applyUiStyle(uiStyle), [uiStyle]);

  const halloween = useHalloweenOn();
  const signedIn = useLauncherStore((s) => s.ui.screen !== 'auth');

  // The layer on top takes the keyboard and the pointer; the toasts stay live.
  const gate = useLauncherStore(needsPassword);
  const updating = useLauncherStore((s) => s.launcherUpdate !== null);
  const root = useRef<HTMLDivElement>(null);
  useInertOutside(root, gate ? '.password-gate, .toast-viewport' : updating ? '.lu-overlay, .toast-viewport' : null);

  return (
    <div className="app-root" ref={root}>
      <Aurora />
      <SpaceSky />
      {halloween ? <HalloweenDecor /> : null}
      <TitleBar />
      <div className="app-body">
        {signedIn ? <NavigationRail /> : null}
        <main className="app-main">
          <ScreenLayer />
        </main>
      </div>
      <PasswordGate />
      <ToastViewport />
      <UpdateOverlay />
    </div>
  );
}
