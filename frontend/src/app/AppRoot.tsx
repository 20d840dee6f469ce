import { Suspense, useEffect, useRef } from 'react';
import { AnimatePresence, usePresence } from 'framer-motion';
import { applyAccentVariables, applyUiStyle, defaultAccentHue, defaultAccentSat } from '../core/accent';
import { PasswordGate } from '../screens/signin/PasswordGate';
import { needsPassword, type Screen, useHeartbeat, useLauncherStore, useMotionIdle, useMotionWork } from '../store';
import { Aurora, SpaceSky } from '../ui/Backdrop';
import { HalloweenDecor } from '../ui/HalloweenDecor';
import { useInertOutside } from '../ui/modal';
import { useSteppedLoopsWithoutGpu } from '../ui/steppedLoops';
import { useHalloweenOn } from '../ui/useHalloweenOn';
import { NavigationRail } from './NavigationRail';
import { ScreenBoundary } from './ScreenBoundary';
import { screenTable } from './screens';
import { TitleBar } from './TitleBar';
import { ToastViewport } from './ToastViewport';
import { UpdateOverlay } from './UpdateOverlay';

// How long a screen takes to come in or to leave; the stylesheet animates both.
const screenFadeMs = 280;

/**
 * One screen of the main area. It comes in from 14 px below and, once
 * replaced, leaves 10 px upwards, fading over 0.28 s (opacity only with
 * reduced motion). The stylesheet runs these animations, so the browser holds
 * their end states itself: the motion library's fades showed a screen at its
 * first keyframe again for a frame as they ended under WebKit.
 */
function ScreenFrame({ screen, animateIn }: { screen: Screen; animateIn: boolean }) {
  const [present, safeToRemove] = usePresence();
  const frame = useRef<HTMLDivElement>(null);
  useEffect(() => {
    // A leaving screen takes no input; it goes when its animation ends, or
    // after the fade's time where none runs (a hidden window).
    frame.current?.toggleAttribute('inert', !present);
    if (present) return;
    const timer = setTimeout(safeToRemove, screenFadeMs + 100);
    return () => clearTimeout(timer);
  }, [present, safeToRemove]);
  const Shown = screenTable[screen];
  const motion = present ? (animateIn ? ' screen-layer--in' : '') : ' screen-layer--out';
  return (
    <div
      ref={frame}
      className={`screen-layer${motion}`}
      data-screen={screen}
      onAnimationEnd={(event) => {
        if (!present && event.target === event.currentTarget) safeToRemove();
      }}
    >
      {/* A section opened for the first time draws once its code has arrived. */}
      <ScreenBoundary screen={screen}>
        <Suspense fallback={null}>{Shown ? <Shown /> : null}</Suspense>
      </ScreenBoundary>
    </div>
  );
}

function ScreenLayer() {
  const screen = useLauncherStore((s) => s.ui.screen);
  // The first screen is shown without a transition; every later one comes in.
  const first = useRef(screen);
  const changed = useRef(false);
  if (screen !== first.current) changed.current = true;
  return (
    <AnimatePresence initial={false}>
      <ScreenFrame key={screen} screen={screen} animateIn={changed.current} />
    </AnimatePresence>
  );
}

export function AppRoot() {
  useHeartbeat();
  useMotionIdle();
  useMotionWork();
  useSteppedLoopsWithoutGpu();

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
  // The gate covers the title bar too; the update overlay lies under it, so the
  // window still moves, minimises and closes while an update downloads.
  const gate = useLauncherStore(needsPassword);
  const updating = useLauncherStore((s) => s.launcherUpdate !== null);
  const root = useRef<HTMLDivElement>(null);
  useInertOutside(
    root,
    gate ? '.password-gate, .toast-viewport' : updating ? '.lu-overlay, .toast-viewport, .titlebar' : null,
  );

  return (
    // The rail's presence is a class of the root, so the stylesheet can hold what it covers
    // without a selector that looks back into the page on every change.
    <div className={signedIn ? 'app-root app-root--with-rail' : 'app-root'} ref={root}>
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
